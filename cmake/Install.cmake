# Installation and packages.
install(TARGETS ng2orv RUNTIME DESTINATION bin)
