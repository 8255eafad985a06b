# A module beside a script, on which the script leaves state (vrpy78.py).
touched = False
