#pragma once
// The modulator's parameter records, as the output channel's operations name them. The modulator
// defines them; the channel layers below it only pass them on by reference.

class ModParSet;
struct ChannelModel;
struct CidPars;
struct CustomRollOffEntry;
struct KvDvbC2Pars;
class KvDvbT2Pars;
struct ModCmmbPars;
struct ModIqPars;
struct ModIsdbs3Pars;
struct ModIsdbsPars;
struct ModIsdbtPars;
struct ModType37Pars;
