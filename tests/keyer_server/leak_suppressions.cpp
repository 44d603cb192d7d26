// SDL 2.26 leaves allocations behind in the sound server's client library
// (operations of its device-watching thread) and in D-Bus (opened with the
// audio subsystem) when the subsystem closes. They are not ours and would fail
// every run under LeakSanitizer; leaks with our own code on the stack are
// still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n"
           "leak:libdbus-1.so\n";
}
