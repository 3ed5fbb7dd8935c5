#pragma once

// The three constants that tell one driver executable from another. Each
// executable links exactly one generated definition of them.
extern const char profile_device[];  // serial device path
extern const char profile_titre[];   // answer of titre, ISO-8859-1
extern const char profile_detail[];  // answer of detail, ISO-8859-1
