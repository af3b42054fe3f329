# One kernel read per distinct node and instance path on a full scrape of a generated host.
# Included from tests/retrieval/CMakeLists.txt.
tarnstats_add_test(read_count_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReadCountTest.cpp)
