// Ports on 127.0.0.1 that were free a moment ago (0 when none could be found).
#pragma once

#include <cstdint>

std::uint16_t FreeUdpPort();
std::uint16_t FreeTcpPort();
