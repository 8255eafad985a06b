# Defines no vrpy_main.
x = 1
