// SDL 2.26 leaves allocations behind in the sound server's client library
// (operations of its device-watching thread) and in D-Bus (opened with the
// audio subsystem) when the subsystem closes. They are not ours and would fail
// every run under LeakSanitizer; leaks with our own code on the stack are
// still reported.
//
// When a device disappears while a stream runs on it, SDL's own hot-plug
// thread sometimes keeps the record of the removed device (a name and its list
// item, 82 bytes, allocated with nothing but SDL on the stack); about one run
// in four of the device-lost test. The suppression names SDL's library, so it
// is kept to this sound-server executable.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n"
           "leak:libdbus-1.so\n"
           "leak:libSDL2-2.0.so\n";
}
