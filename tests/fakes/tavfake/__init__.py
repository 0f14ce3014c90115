"""Test peers of the device client: device simulator, discovery responder, relay, stream and
service fakes.  Nothing here imports or links engine code."""
