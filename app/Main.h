#pragma once

/// The program entry: single instance, choice of run mode, start-up order, the message loop.
class Main final
{
public:
    static int run(int argc, char** argv);
};
