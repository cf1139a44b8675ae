// A channel position typed as up to two digits on the monitor.
#pragma once

class CChannelDigits {
public:
    // A digit typed: the position to select now (the second digit), or 0 while the first waits.
    int Type(int digit)
    {
        if (pending_ < 0) {
            pending_ = digit;
            return 0;
        }
        int position = pending_ * 10 + digit;
        pending_ = -1;
        return position;
    }
    // The wait for a second digit is over: the first digit alone (0 when none waits).
    int Expire()
    {
        int position = pending_ < 0 ? 0 : pending_;
        pending_ = -1;
        return position;
    }

private:
    int pending_ = -1;
};
