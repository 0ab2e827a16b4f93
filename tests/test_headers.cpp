// The unit the tests' shared precompiled headers are made from; it has no code.
