// The same suppressions as tests/audio_server: SDL's audio subsystem leaves
// allocations behind in the sound server's client library and in D-Bus when
// it closes. Leaks with our own code on the stack are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n"
           "leak:libdbus-1.so\n";
}
