# Outside libraries, each as an imported target. Names follow pkg-config's where one exists.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The real display is optional: without GTK 3 the library builds with its headless display only.
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
# Its web view: the GTK display is built only when both are found.
pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)

if(POSTERN_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
