# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end tests of the website: runs of the drovik2 binary (site_e2e_test), the links between
# its pages, rebuilds and the feeds. The unit tests of each library sit beside it under src/.

add_executable(site_e2e_test site_e2e_test.cpp)
target_compile_definitions(site_e2e_test PRIVATE DROVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(site_e2e_test PRIVATE site test_support PkgConfig::LIBXML2 GTest::gtest_main)
add_dependencies(site_e2e_test drovik2)
gtest_discover_tests(site_e2e_test TEST_PREFIX "site.")

# Links between the pages of a built site: a crawl, percent-encoded names, the dead-link warnings.
add_executable(links_e2e_test links_e2e_test.cpp)
target_compile_definitions(links_e2e_test PRIVATE DROVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(links_e2e_test PRIVATE site test_support PkgConfig::LIBXML2 GTest::gtest_main)
add_dependencies(links_e2e_test drovik2)
gtest_discover_tests(links_e2e_test TEST_PREFIX "site.")

# Rebuilds over an earlier output: untouched unchanged files, any number of jobs, two runs at once,
# --prune.
add_executable(rebuild_e2e_test rebuild_e2e_test.cpp)
target_compile_definitions(rebuild_e2e_test PRIVATE GEN_SOUNDBASE_BINARY="$<TARGET_FILE:gen_soundbase>")
target_link_libraries(rebuild_e2e_test PRIVATE test_support GTest::gtest_main)
add_dependencies(rebuild_e2e_test drovik2 gen_soundbase)
gtest_discover_tests(rebuild_e2e_test TEST_PREFIX "site." PROPERTIES TIMEOUT 300)
# The feeds and sitemaps, end to end.
add_executable(feeds_e2e_test feeds_e2e_test.cpp)
target_link_libraries(feeds_e2e_test PRIVATE site test_support PkgConfig::LIBXML2 GTest::gtest_main)
add_dependencies(feeds_e2e_test drovik2)
gtest_discover_tests(feeds_e2e_test TEST_PREFIX "site.")
# The output directory over time: paths two entries write, replaced pages' modes, nested outputs.
add_executable(output_e2e_test output_e2e_test.cpp)
target_compile_definitions(output_e2e_test PRIVATE GEN_SOUNDBASE_BINARY="$<TARGET_FILE:gen_soundbase>")
target_link_libraries(output_e2e_test PRIVATE util test_support GTest::gtest_main)
add_dependencies(output_e2e_test drovik2 gen_soundbase)
gtest_discover_tests(output_e2e_test TEST_PREFIX "site." PROPERTIES TIMEOUT 300)
# Stations with one fault each: the errors' explanations, the warnings, --keep-going, --check
# and --quiet.
add_executable(spoiled_e2e_test spoiled_e2e_test.cpp)
target_link_libraries(spoiled_e2e_test PRIVATE test_support GTest::gtest_main)
add_dependencies(spoiled_e2e_test drovik2)
gtest_discover_tests(spoiled_e2e_test TEST_PREFIX "site.")
# The search index and the pages of the episode index, end to end.
add_executable(search_e2e_test search_e2e_test.cpp)
target_link_libraries(search_e2e_test PRIVATE search test_support PkgConfig::LIBXML2
                      nlohmann_json::nlohmann_json GTest::gtest_main)
add_dependencies(search_e2e_test drovik2)
gtest_discover_tests(search_e2e_test TEST_PREFIX "site.")
# What the podcast directories and the sharing cards ask of a site, end to end.
add_executable(podcast_e2e_test podcast_e2e_test.cpp)
target_compile_definitions(podcast_e2e_test PRIVATE DROVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(podcast_e2e_test PRIVATE site test_support PkgConfig::LIBXML2 GTest::gtest_main)
add_dependencies(podcast_e2e_test drovik2)
gtest_discover_tests(podcast_e2e_test TEST_PREFIX "site.")
# The inputs only the additions read, spoiled one at a time: a warning and a fallback, never a
# failed or smaller site.
add_executable(degrade_e2e_test degrade_e2e_test.cpp)
target_compile_definitions(degrade_e2e_test PRIVATE DROVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(degrade_e2e_test PRIVATE test_support GTest::gtest_main)
add_dependencies(degrade_e2e_test drovik2)
gtest_discover_tests(degrade_e2e_test TEST_PREFIX "site.")

add_executable(hostile_e2e_test hostile_e2e_test.cpp)
target_compile_definitions(hostile_e2e_test PRIVATE DROVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(hostile_e2e_test PRIVATE test_support GTest::gtest_main)
add_dependencies(hostile_e2e_test drovik2)
gtest_discover_tests(hostile_e2e_test TEST_PREFIX "site.")
# The programme's calendar, end to end, and read back by an iCalendar reader.
add_executable(calendar_e2e_test calendar_e2e_test.cpp)
target_compile_definitions(calendar_e2e_test PRIVATE DROVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(calendar_e2e_test PRIVATE test_support GTest::gtest_main)
add_dependencies(calendar_e2e_test drovik2)
gtest_discover_tests(calendar_e2e_test TEST_PREFIX "site.")
# The pages' structured descriptions for search engines and their description meta, end to end.
add_executable(jsonld_e2e_test jsonld_e2e_test.cpp)
target_link_libraries(jsonld_e2e_test PRIVATE test_support nlohmann_json::nlohmann_json
                      PkgConfig::LIBXML2 GTest::gtest_main)
add_dependencies(jsonld_e2e_test drovik2)
gtest_discover_tests(jsonld_e2e_test TEST_PREFIX "site.")
# Rounds of random edits, each rebuilt on the build log and in full, compared file by file.
add_executable(rebuild_diff_test rebuild_diff_test.cpp)
target_link_libraries(rebuild_diff_test PRIVATE util test_support GTest::gtest_main)
add_dependencies(rebuild_diff_test drovik2)
gtest_discover_tests(rebuild_diff_test TEST_PREFIX "site." PROPERTIES TIMEOUT 300)
