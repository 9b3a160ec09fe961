# The PSP image reader inflates deflated channels with zlib.
find_package(ZLIB REQUIRED)
list(APPEND engine_links ZLIB::ZLIB)
