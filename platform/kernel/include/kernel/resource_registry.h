// How embedded resources announce themselves to the kernel layer. Used only
// by the sources that embed_resource() generates.
#pragma once

#include <string>

namespace netdiag {

struct ResourceId {
    unsigned number = 0;  // used when text is empty
    std::wstring text;
    static ResourceId Number(unsigned n) { return {n, {}}; }
    static ResourceId Text(const wchar_t* t) { return {0, t}; }
};

// Registered while the module that holds it is loaded.
class ResourceRegistration {
public:
    ResourceRegistration(ResourceId type, ResourceId name, const unsigned char* data,
                         unsigned long size);
    ~ResourceRegistration();
    ResourceRegistration(const ResourceRegistration&) = delete;
    ResourceRegistration& operator=(const ResourceRegistration&) = delete;
};

}  // namespace netdiag
