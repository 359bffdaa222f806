#pragma once

namespace qov {

// Wires the layers together: the floor's hooks up into the framework and the script
// host's list of bindings files. Idempotent; the boot scene calls it, and so do tests
// that run framework services without it.
void InstallFrameworkHooks();

// The Android build on a PC: the UI takes the mouse, and the first UI camera no touches.
void UseMouseInputOnPC();

}  // namespace qov
