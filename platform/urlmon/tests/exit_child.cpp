// Starts bindings to the address it is given and leaves the process after
// the delay, while they are in flight: a user closing the program during a
// page load. Usage: exit_child URL DELAY_MS
#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_client.h"

// Kept where a leak checker sees them: the process ends with them in use.
urlmontest::TestClient* g_clients[12];

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    for (auto*& client : g_clients) {
        client = new urlmontest::TestClient;
        client->Start(argv[1]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
}
