# Writes the script library source as a C++ raw string literal.
file(READ ${IN} content)
file(WRITE ${OUT} "// Generated from enginelib.lua at build time.\n#pragma once\n\nnamespace engine {\ninline constexpr char kEngineLibSource[] = R\"enginelib(${content})enginelib\";\n}  // namespace engine\n")
