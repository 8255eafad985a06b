# Binds vrpy_main to an integer, so the call raises TypeError.
vrpy_main = 42
