/* The smallest Windows program with a digest slot as the setup program has one
   (src/program_digest/program_digest_slot_win.cpp): read-only, kept by the link, holding the pattern
   that stamp_digest looks for. */
__attribute__((used)) const unsigned char quillon_program_digest[64] =
    "[Quillon Host Setup: the SHA-512 of this program, stamped later]";

int main(void) {
    return 0;
}
