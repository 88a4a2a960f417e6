// A growable run of bytes that writers fill at its end. Unlike a string it
// can hand out room at its end to be filled in place, a word at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace ng2orv {

class TextBuffer {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }

  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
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
    return at;
  }
  // Room for n more bytes at the end, for the caller to fill in place; the
  // buffer does not grow until commit() says how many were filled.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  // Takes the first n bytes of the room as part of the buffer.
  void commit(std::size_t n) { size_ += n; }
  // Takes the room up to `end` as part of the buffer.
  void commitUpTo(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

 private:
  void grow(std::size_t more) { reallocate(std::max(2 * capacity_, size_ + more)); }
  void reallocate(std::size_t capacity) {
    auto fresh = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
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
  void append(std::size_t n, char c) {
    std::memset(at, c, n);
    at += n;
  }
};

}  // namespace ng2orv
