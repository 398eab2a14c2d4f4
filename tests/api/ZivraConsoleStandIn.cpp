// Plays the engine's side of the interface library for the tests: it reads the parameter set on
// every pass and publishes a status record, as the engine does, and ends when asked to.
//
// What it publishes, so that the tests can see the exchange work:
//   analysis_rate = the received decoder_level, cpu_load = the host window it read at start,
//   frames_lost = its process id, no_capture_device = $ZIVRA_STANDIN_STATUS (default 0).
// It ends with exit code export_options when export_request changes, at once (before publishing
// anything) when $ZIVRA_STANDIN_EXIT_AT_ONCE is set, right after its first status when
// $ZIVRA_STANDIN_END_AFTER_PUBLISH is set (as the engine does when it finds no capture device), with
// 4 when the library could not attach, and by itself when the program that started it is gone or
// after a minute.

#include <ZivraApi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

int main()
{
    std::printf("Zivra_Console stand-in %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    if (std::getenv("ZIVRA_STANDIN_EXIT_AT_ONCE"))
        return 3;
    if (const char* why = ZivraApi_GetAttachError())
    {
        std::fprintf(stderr, "Zivra_Console: no exchange with the GUI: %s\n", why);
        return 4;
    }

    const char* status = std::getenv("ZIVRA_STANDIN_STATUS");
    const pid_t parent = getppid();
    int hostWindow = 0;
    ZivraApi_GetParentHandle(&hostWindow);

    const bool endAfterPublish = std::getenv("ZIVRA_STANDIN_END_AFTER_PUBLISH") != nullptr;

    auto received = std::make_unique<ParSet>();
    auto current = std::make_unique<ParSet>();
    StatInfo_& stat = current->Stat();
    stat.no_capture_device = status ? std::atoi(status) : 0;
    stat.inventory_ready = 1;
    stat.cpu_load = hostWindow;
    stat.frames_lost = getpid();

    bool first = true;
    int seenRequest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline && getppid() == parent)
    {
        if (ZivraApi_GetParSet(received.get()))
        {
            if (first)
                seenRequest = received->export_request;
            else if (received->export_request != seenRequest)
                return received->export_options;
            first = false;
            stat.analysis_rate = received->decoder_level;
        }
        ZivraApi_SetStreamInfo(current.get());
        if (endAfterPublish)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 2;
}
