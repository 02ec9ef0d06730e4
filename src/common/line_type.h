#ifndef KSMEND_COMMON_LINE_TYPE_H
#define KSMEND_COMMON_LINE_TYPE_H

namespace ksmend {

// The class of one input line; also the key that picks its decoder.
enum LineType : unsigned char {
  LINE_PLAIN = 0,         // written unchanged
  LINE_CONTROL = 1,       // holds a stray control byte
  LINE_ISO2022KR = 2,     // ISO-2022-KR designator or shift bytes
  LINE_QP = 3,            // Quoted-Printable
  LINE_BASE64 = 4,        // Base64
  LINE_NOMSB = 5,         // KSC-5601 with the 8th bit stripped
  LINE_HEADER_WORDS = 6,  // carries MIME encoded words
};

}  // namespace ksmend

#endif
