# SPDX-License-Identifier: GPL-3.0-or-later
# Fault injection against the built binary: failing writes, a killed build, output paths of the
# wrong kind and broken soundbases (faults_test). The full-disk and read-only cases mount a small
# file system in namespaces of their own (faults/small_disk). The kill test generates a large
# station with gen_soundbase.
add_executable(faults_test faults_test.cpp faults/small_disk.cpp)
target_include_directories(faults_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(faults_test PRIVATE GEN_SOUNDBASE_BINARY="$<TARGET_FILE:gen_soundbase>")
target_link_libraries(faults_test PRIVATE site test_support GTest::gtest_main)
add_dependencies(faults_test drovik2 gen_soundbase)
gtest_discover_tests(faults_test TEST_PREFIX "faults." PROPERTIES TIMEOUT 300)
