// Tokens of path texts: runs of characters with codes 48 to 127; any other
// character ends a token and one of them is skipped as its separator.
#include "vlbinding.h"

c4_String f4_GetToken(const char*& p) {
  const unsigned char* q = (const unsigned char*)p;
  while (*q >= 48 && *q <= 127) ++q;
  c4_String token(p, (int)((const char*)q - p));
  if (*q != 0) ++q;
  p = (const char*)q;
  return token;
}
