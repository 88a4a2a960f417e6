// A growable run of bytes that writers fill at its end. Unlike a string it
// can hand out room at its end to be filled in place, a word at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

// Under AddressSanitizer the buffer poisons its capacity beyond the room it
// has handed out, so that a writer that fills past its room is caught even
// where the write stays inside the allocation.
#if defined(__SANITIZE_ADDRESS__)
#define NG2ORV_CHECKED_ROOM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NG2ORV_CHECKED_ROOM 1
#endif
#endif
#ifdef NG2ORV_CHECKED_ROOM
#include <sanitizer/asan_interface.h>
#endif

namespace ng2orv {

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(TextBuffer&&) noexcept = default;
  TextBuffer& operator=(TextBuffer&& other) noexcept {
    unpoisonAll();
    data_ = std::move(other.data_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    granted_ = other.granted_;
    other.size_ = other.capacity_ = other.granted_ = 0;
    return *this;
  }
  ~TextBuffer() { unpoisonAll(); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }
  // Trades contents, capacity and room handed out with another buffer.
  void swap(TextBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(granted_, other.granted_);
  }

  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    grant(1);
    data_[size_++] = c;
    granted_ = 0;
  }
  void append(const char* p, std::size_t n) {
    if (n != 0) std::memcpy(extend(n), p, n);
  }
  void append(std::size_t n, char c) {
    if (n != 0) std::memset(extend(n), c, n);
  }
  TextBuffer& operator+=(char c) {
    push_back(c);
    return *this;
  }
  TextBuffer& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }

  // Makes the buffer n bytes longer and returns where those bytes begin,
  // for the caller to fill.
  char* extend(std::size_t n) {
    char* at = room(n);
    size_ += n;
    granted_ = 0;
    return at;
  }
  // Room for n more bytes at the end, for the caller to fill in place; the
  // buffer does not grow until commit() says how many were filled.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    grant(n);
    return data_.get() + size_;
  }
  // Takes the first n bytes of the room as part of the buffer.
  void commit(std::size_t n) {
    checkWithinRoom(n);
    size_ += n;
    granted_ = 0;
  }
  // Takes the room up to `end` as part of the buffer.
  void commitUpTo(const char* end) { commit(static_cast<std::size_t>(end - (data_.get() + size_))); }

 private:
  void grow(std::size_t more) { reallocate(std::max(2 * capacity_, size_ + more)); }
  void reallocate(std::size_t capacity) {
    auto fresh = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(fresh.get(), data_.get(), size_);
    unpoisonAll();
    data_ = std::move(fresh);
    capacity_ = capacity;
  }

  // The room handed out is the only part of the capacity past the end that
  // may be written. A commit past it means a writer has already written
  // beyond what it asked for, so the run stops there; under the sanitizer
  // the rest of the capacity is poisoned, which catches the write itself.
  void checkWithinRoom(std::size_t n) const {
    if (n > granted_) std::abort();
  }
#ifdef NG2ORV_CHECKED_ROOM
  void grant(std::size_t n) {
    granted_ = n;
    char* end = data_.get() + size_;
    ASAN_UNPOISON_MEMORY_REGION(end, n);
    ASAN_POISON_MEMORY_REGION(end + n, capacity_ - size_ - n);
  }
  void unpoisonAll() {
    if (data_) ASAN_UNPOISON_MEMORY_REGION(data_.get(), capacity_);
  }
#else
  void grant(std::size_t n) { granted_ = n; }
  void unpoisonAll() {}
#endif

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t granted_ = 0;  // room handed out past size_
};

// A write position in room handed out by a TextBuffer, for writers that
// fill much of it at once: the position stays in a register, where the
// buffer's own fields would be read again after every byte written. The
// room must hold everything written.
struct TextCursor {
  char* at;
  TextCursor& operator+=(char c) {
    *at++ = c;
    return *this;
  }
  TextCursor& operator+=(std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    at += s.size();
    return *this;
  }
};

}  // namespace ng2orv
