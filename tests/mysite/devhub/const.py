"""Host constants: biometric type numbers and device states."""

# Biometric type numbers, as written in "Type=" fields of device commands.
bioFinger = 1
bioFace = 2
bioVein = 7
bioHand = 8
bioFaceVL = 9
bioPalmVL = 10

# Device states.
TERMINAL_ENABLE = 1
TERMINAL_DISABLE = 2
