"""Test set-up shared by every test module.

The modules under test are the ones installed in the running interpreter;
they meet the stand-in host as standin.py sets it up for the demo and the
benchmarks too.
"""

import standin

# auth_code's default key comes from the deployment; the tests bring their own.
standin.prepare(CIPHERKIT_AUTH_KEY="TestKey0123456789abcdef")
