// LeakSanitizer's options for this test program. In it, GCC 12's leak checker
// meets a bogus dynamic-TLS range at exit (left by a module loaded for picture
// decoding) and dies with "Tracer caught signal 11" instead of reporting, so
// thread-local storage is not taken as a root here. What only a thread-local
// slot refers to then reads as a leak: glib's per-thread data is suppressed in
// scripts/lsan.supp; anything of ours would be reported.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
