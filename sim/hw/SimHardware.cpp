/*
 * Holds the process-wide list of simulated cards as shared driver pointers behind one mutex.
 * Installing and removing swap the whole list, while the stepping calls fetch one card through the
 * lookup and then work on it without the lock. The start-up path builds fixtures from a
 * configuration, may overlay driver versions from a setup store, and ends in the same install
 * call.
 */
#include "hw/SimHardware.h"

#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "hw/SimKvaConfig.h"
#include "hw/SimKvaFrames.h"
#include "setup/SimSetupStore.h"

namespace {

struct Installed {
    std::mutex m_Mutex;
    std::vector<std::shared_ptr<SimKvaDriver>> m_Cards;
};

Installed& State()
{
    static Installed* state = new Installed;  // kept to the end: drivers may be reached at exit
    return *state;
}

}  // namespace

bool SimHardware::Install(const std::vector<SimKvaFixture>& cards)
{
    RemoveAll();
    std::vector<std::shared_ptr<SimKvaDriver>> plugged;
    for (size_t i = 0; i < cards.size(); ++i) {
        std::shared_ptr<SimKvaDriver> card = SimKvaDriver::Plug(cards[i], static_cast<int>(i));
        if (card == nullptr) {
            // Undoes a partial install. The old cards are already gone by now, so a failure leaves
            // no card at all, not the previous set.
            for (const auto& c : plugged)
                c->Remove();
            return false;
        }
        plugged.push_back(card);
    }
    std::lock_guard<std::mutex> lock(State().m_Mutex);
    State().m_Cards = std::move(plugged);
    return true;
}

void SimHardware::RemoveAll()
{
    std::vector<std::shared_ptr<SimKvaDriver>> cards;
    {
        std::lock_guard<std::mutex> lock(State().m_Mutex);
        // The list is emptied under the lock but the cards are removed after it, so a Remove that
        // reaches back into this class does not block on the mutex.
        cards.swap(State().m_Cards);
    }
    for (const auto& c : cards)
        c->Remove();
}

size_t SimHardware::CardCount()
{
    std::lock_guard<std::mutex> lock(State().m_Mutex);
    return State().m_Cards.size();
}

std::shared_ptr<SimKvaDriver> SimHardware::Card(int index)
{
    std::lock_guard<std::mutex> lock(State().m_Mutex);
    if (index < 0 || static_cast<size_t>(index) >= State().m_Cards.size())
        return nullptr;
    return State().m_Cards[static_cast<size_t>(index)];
}

bool SimHardware::Advance(int card, int64_t ticks)
{
    // The shared pointer keeps the driver alive even if another thread calls RemoveAll meanwhile.
    const std::shared_ptr<SimKvaDriver> c = Card(card);
    if (c == nullptr || !c->Card().Frames().Clock().IsStepped())
        return false;
    c->Card().Frames().Advance(ticks);
    return true;
}

bool SimHardware::AdvanceFrames(int card, int port, int n)
{
    const std::shared_ptr<SimKvaDriver> c = Card(card);
    return c != nullptr && c->Card().Frames().AdvanceFrames(port, n);
}

void SimHardware::InstallFromEnvironment()
{
    const char* path = std::getenv("KVAPI_SIM_CONFIG");
    if (path == nullptr || *path == '\0') {
        InstallDefault();
        return;
    }
    std::vector<SimKvaFixture> cards;
    std::string error;
    if (!SimKvaReadConfig(path, cards, error)) {
        // Never a silent fall-back to the default card: the setup asked for is not there.
        std::fprintf(stderr, "kvsim: %s; no simulated card installed\n", error.c_str());
        syslog(LOG_ERR, "kvsim: %s; no simulated card installed", error.c_str());
        RemoveAll();
        return;
    }
    // A driver store beside the configuration: the cards' driver answers the version the store last
    // installed on the family's devices, as an updated driver would.
    const char* store = std::getenv("KVAPI_SIM_SETUP");
    if (store != nullptr && *store != '\0') {
        for (SimKvaFixture& card : cards) {
            char prefix[32];
            // Type number 2145 is 0x861 and gives PCI\VEN_7A51&DEV_0861. The mask limits the
            // number to four hex digits, so the text fits the buffer.
            std::snprintf(prefix, sizeof(prefix), "PCI\\VEN_7A51&DEV_%04X", card.m_TypeNumber & 0xFFFF);
            int version[4];
            // Without a version in the store, the card keeps the one from its fixture.
            if (SimSetupStore::LastInstalledVersion(store, prefix, version))
                std::copy(version, version + 4, card.m_DriverVersion.begin());
        }
    }
    Install(cards);
}
