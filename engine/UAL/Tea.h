// The TEA block cipher routine (Wheeler and Needham's Tiny Encryption Algorithm, 32 cycles).
//
// A block is 64 bits (two words) and the key 128 bits (four words). Words are read from and written to
// the caller's bytes in little-endian order: the first four bytes form the first word. Both functions
// act in place, and only when both pointers are non-null, blockWords is 2 and keyWords is 4.
#pragma once

#include <cstdint>

void SE_CYP_TeaEncrypt(void* block, uint32_t blockWords, const void* key, uint32_t keyWords);
void SE_CYP_TeaDecrypt(void* block, uint32_t blockWords, const void* key, uint32_t keyWords);

// Whole buffers: every complete 8-byte block of the length bytes at data, each on its own exactly as the
// single-block functions do it (bytes after the last complete block are left alone), several blocks at a
// time. Nothing happens when data or key (16 bytes) is null.
void SE_CYP_TeaEncryptBuffer(void* data, uint32_t length, const void* key);
void SE_CYP_TeaDecryptBuffer(void* data, uint32_t length, const void* key);
