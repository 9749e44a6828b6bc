// String and object-identifier helpers: re-entrant tokenisers, identifier comparison,
// the text form of binding values, and small text cutters used all over the agents.
#pragma once

#include <cstddef>

// 1 when the text is not empty and every character is a decimal digit (the first may be a
// sign instead); else 0.
int Nisdigit(const char* text);

// Tokeniser that keeps its position in *pos. Leading delimiters are not skipped (the first
// token is then empty); a run of delimiters after a token is cut as one. With text null it
// continues from *pos; returns null when nothing is left.
char* Nstrtok(char* text, const char* delims, char** pos);

// Like Nstrtok, but the delimiter is a whole text and only one occurrence is cut at a time.
char* Nstrstrtok(char* text, const char* delim, char** pos);

// Column cutters: copy the characters of src up to the separator (or the end) into dest, at
// most destSize-1 of them and always terminated (the whole token is consumed all the same),
// consume the separator and set *rest after it, or at the end of src. Two separators in a row
// give an empty token; after a separator at the very end of src the next call gets an empty
// source. NstrOnetok returns the characters consumed, the separator included ("ab," gives 3,
// a last "b" gives 1, an empty token 1). NstrDoubletok ends a token at either separator and
// counts 2 for each copied character and 1 for the separator, so 1 means exactly an empty
// token. Both return 0 (dest emptied, *rest unchanged) for a null or empty src; a count
// beyond the range of int saturates.
int NstrOnetok(char* dest, size_t destSize, const char* src, char sep, const char** rest);
int NstrDoubletok(char* dest, size_t destSize, const char* src, char sep1, char sep2, const char** rest);

// Compares dotted identifiers arc by arc as numbers: -1, 0 or 1. A proper prefix sorts first;
// a trailing dot counts as one more (empty, zero) arc. The arguments are not changed.
int NOidCmp(const char* oid1, const char* oid2);
// 1 when oid's arcs (as NOidCmp reads them) begin with every arc of parent and go on with at
// least one more, else 0. Such identifiers sort after parent and before every other identifier
// greater than parent, so in an ordered table they stand together.
int NOidBelow(const char* parent, const char* oid);

// Text form of a value held in host form (as labors keep it) of the given type and length.
// *buffer is a malloc'd block of at least 128 bytes; it may be replaced by a larger one when
// a copied value needs it. Returns the (possibly new) block, or null for a negative length or
// when memory can't be had. The caller frees the block.
char* NValueVtoA(const char* value, char** buffer, int type, int length);

// The same for a block of *bufsize bytes (at least 1); *bufsize follows a replaced block.
char* NValueVtoA(const char* value, char** buffer, int type, int length, size_t* bufsize);

// A REAL value's text, as printf's "%f" writes it in the C locale (six decimals), into out
// (at least 64 bytes); its length. Every float fits.
int NRealToA(float value, char* out, size_t size);

// The text after the first double quote, ended at the next blank (in place); the text itself
// when it holds no double quote. A closing quote is kept.
char* NCutQmark(char* text);

// Reads a decimal number the way the codec and the tokenised parsers do: leading blanks,
// an optional sign, digits up to the first other character; saturates at the 64-bit limits;
// a text without a number gives 0.
long long NStrToLL(const char* text);

// The same read as an unsigned 64-bit number (a negative number wraps as two's complement,
// saturating at 2^64-1), over [text, end) or up to the end mark when end is null.
unsigned long long NStrToULL(const char* text, const char* end = nullptr);
