#pragma once

namespace engine {

// Makes every engine class findable by name (templates and bundles name their types).
// A fresh Runtime calls it; add each new engine class with stored fields here.
void RegisterEngineTypes();

}  // namespace engine
