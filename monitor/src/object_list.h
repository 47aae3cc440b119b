// Every live HttpMon of the process, in order of creation. The traffic hook
// routes each request to one of them.
#pragma once

#include <vector>

namespace httpmon {

class HttpMon;

void AddObject(HttpMon* object);
void RemoveObject(HttpMon* object);
// A copy: the objects stay alive only as long as their clients hold them,
// so callers use it on the thread that owns the objects.
std::vector<HttpMon*> Objects();

}  // namespace httpmon
