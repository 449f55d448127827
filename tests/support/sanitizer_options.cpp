// The sanitizers' settings for every test program, built in so that each
// test runs the same whether ctest, a shell or a debugger starts it. Without
// sanitizers these functions are never called.

extern "C" {

const char* __lsan_default_options() {
    return "suppressions=" LUMARO_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0";
}

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}  // extern "C"
