/*
 * The platform's relocatable memory handles, for hosts that offer no handle
 * callbacks. A handle points at a master pointer; one dereference reaches
 * the block. Blocks are not zeroed.
 */
#ifndef VARNU_PLATFORM_HANDLES_H
#define VARNU_PLATFORM_HANDLES_H

#include <stdint.h>

#include "pf_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

PF_Handle NewHandle(uint64_t size);   /* null when out of memory */
void HLock(PF_Handle handle);         /* pins the block; blocks never move here */
void HUnlock(PF_Handle handle);
void DisposeHandle(PF_Handle handle); /* null is ignored */

#ifdef __cplusplus
}
#endif

#endif /* VARNU_PLATFORM_HANDLES_H */
