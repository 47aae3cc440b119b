// libcurl's process-wide state: started once, before any transfer, and torn
// down when the program ends.
#pragma once

class CurlGlobal {
public:
    // Creates the holder (and with it libcurl's global state) on first use;
    // later calls return the same holder. Safe to call from several threads.
    static CurlGlobal* Get();
    // Cleans up libcurl's global state and deletes the holder, if it exists.
    static void Destroy();

    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

private:
    CurlGlobal();
    ~CurlGlobal() = default;
};
