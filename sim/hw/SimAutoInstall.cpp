// Linked whole into every program that links the simulated hardware: installs its cards before main.
// Only the cards' state is made here; nothing runs until a card is opened.

#include "hw/SimHardware.h"

namespace {

struct SimAutoInstall {
    SimAutoInstall() { SimHardware::InstallFromEnvironment(); }
};

const SimAutoInstall kInstall;

}  // namespace
