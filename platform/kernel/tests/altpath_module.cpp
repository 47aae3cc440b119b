// A module that needs the library beside it.
extern "C" int AltDependencyValue();
extern "C" __attribute__((visibility("default"))) int AltModuleValue() {
    return AltDependencyValue() * 6;
}
