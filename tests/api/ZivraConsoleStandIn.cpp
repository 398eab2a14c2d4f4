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
// after a minute. $ZIVRA_STANDIN_INVENTORY lists the devices it reports, separated by ';', each as
// "type:serial:port,port,..." (input ports; a fourth field gives the device's fourth key number).

#include <ZivraApi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
void ReadInventory(const char* text, DeviceInventory& inv)
{
    std::istringstream devices(text);
    std::string device;
    while (std::getline(devices, device, ';') && inv.device_count < DeviceInventory::kMaxDevices)
    {
        std::istringstream fields(device);
        std::string type, serial, ports, fourth;
        std::getline(fields, type, ':');
        std::getline(fields, serial, ':');
        std::getline(fields, ports, ':');
        std::getline(fields, fourth, ':');
        DeviceEntry& d = inv.devices[inv.device_count];
        d.type_number = std::atoi(type.c_str());
        d.serial = std::atoll(serial.c_str());
        d.key_extra = std::atoi(fourth.c_str());
        d.device_index = inv.device_count;
        std::istringstream list(ports);
        std::string port;
        while (std::getline(list, port, ',') && d.num_ports < DeviceEntry::kMaxPorts)
        {
            d.ports[d.num_ports].port_code = std::atoi(port.c_str());
            d.ports[d.num_ports].port_flags = kPortFlagInput;
            ++d.num_ports;
        }
        d.num_inputs = d.num_ports;
        inv.port_count += d.num_ports;
        ++inv.device_count;
    }
}
} // namespace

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
    if (const char* inventory = std::getenv("ZIVRA_STANDIN_INVENTORY"))
        ReadInventory(inventory, stat.device_inventory);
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
