#pragma once
// What libvorlo_platform shows the programs that link it (the host, VorloWidget, App): the
// facilities they share. The library is built with hidden visibility; only what carries this
// mark is exported.

#define VORLO_PLATFORM_EXPORT __attribute__((visibility("default")))
