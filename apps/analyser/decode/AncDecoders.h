#pragma once
// Installs the handlers of the decoders in the ANC dispatch. The engine calls it while it starts,
// before any intake runs; tests call it too.

void RegisterAncDecoders();
