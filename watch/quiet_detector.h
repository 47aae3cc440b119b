// When the watched page has gone quiet: the report's length, read at every
// tick of the watch timer, has not changed for eleven ticks in a row.
#pragma once

class QuietDetector {
public:
    // One tick with the report's current length; true at the tick that ends
    // the watch.
    bool Tick(long long length) {
        if (length == m_lastLength) {
            if (++m_quietTicks <= kQuietTicksToEnd) return false;
            // The count starts afresh for the next watch: one whose report
            // has this same length at its first tick would otherwise end
            // there, 2 s in, with its trace cut off.
            m_quietTicks = 0;
            return true;
        }
        m_lastLength = length;
        m_quietTicks = 0;
        return false;
    }

private:
    static constexpr int kQuietTicksToEnd = 10;  // the eleventh unchanged tick ends it

    long long m_lastLength = 0;
    int m_quietTicks = 0;
};
