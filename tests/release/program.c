/* The smallest Windows program: something real for osslsigncode to sign. */
int main(void) { return 0; }
