#pragma once
// What a test program's environment may hold. The library and its tools read their settings from
// POSTERN_* variables; a value left in the caller's shell must neither change what a test sees nor
// reach a process a test starts, so every test program clears them before its first test. Processes
// started by tests inherit the cleared environment; a test that wants a setting gives it explicitly.
#include <cstdint>

namespace testing_support {

// True for the variables that steer the tests themselves rather than the library: POSTERN_TEST_*
// (seed replay, child-process markers) and POSTERN_SHARED_TESTDATA.
bool IsTestControlVariable(const char* name);

// Removes every POSTERN_* variable that is not a test control from this process's environment.
void ClearPosternSettings();

// The code page every test program runs with (and hands to the processes it starts): without it the
// library would take the page of the caller's locale, and a test's byte strings would mean other
// characters under another locale. A test that wants the locale's page unsets POSTERN_CODEPAGE in a
// child process of its own.
constexpr const char* PinnedCodePage = "936";
void PinCodePage();

// The seed of a randomised test: POSTERN_TEST_SEED when set (to replay a run), otherwise a fresh one.
// Prints it with the test's name and records it as a property of the test, so that a failure can
// be replayed with POSTERN_TEST_SEED=N and a --gtest_filter for that test.
uint64_t TestSeed();

} // namespace testing_support
