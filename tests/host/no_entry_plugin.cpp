// A shared object that exports something, but no entry point.
extern "C" __attribute__((visibility("default"))) int NotTheEntryPoint() { return 7; }
