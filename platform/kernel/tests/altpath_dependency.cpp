// A library that only the module beside it needs.
extern "C" __attribute__((visibility("default"))) int AltDependencyValue() { return 7; }
