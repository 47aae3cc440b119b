// A module for the loader tests: one export, and a resource of its own.
extern "C" __attribute__((visibility("default"))) int TestModuleAnswer() { return 42; }
