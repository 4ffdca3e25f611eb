-- Run by ardour7-lua: a headless session with the connector on a MIDI track and a probe
-- after it; the peer (peer.py) plays the part of the application.
local dir = os.getenv ("CHECK_DIR")
local rate = 48000

local function sleep (seconds) ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000)) end

local function tell_peer (command)
	local f = io.open (dir .. "/command.tmp", "w")
	f:write (command)
	f:close ()
	os.rename (dir .. "/command.tmp", dir .. "/command")
	for _ = 1, 200 do
		local done = io.open (dir .. "/command")
		if not done then return end
		done:close ()
		sleep (0.01)
	end
	print ("peer did not take the command " .. command)
end

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (512)
AudioEngine:start (false)

local s = create_session (dir .. "/session", "check", rate)
assert (s, "no session")

local midi = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
local audio = ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2)
local track = s:new_midi_track (midi, audio, false, ARDOUR.PluginInfo (), nil, nil, 1, "Connector",
                                ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()

local connector = ARDOUR.LuaAPI.new_plugin (s, "Tessaro Connector Plugin", ARDOUR.PluginType.VST3, "")
assert (not connector:isnil (), "the connector plug-in was not found")
track:add_processor_by_index (connector, 0, nil, true)
local probe = ARDOUR.LuaAPI.new_luaproc (s, "Tessaro Host Check Probe")
assert (not probe:isnil (), "the probe was not found")
track:add_processor_by_index (probe, 1, nil, true)
local shmem = probe:to_insert ():plugin (0):to_luaproc ():shmem ()

local phases = {}
local function mark (name) table.insert (phases, { name, shmem:atomic_get_int (0), s:transport_sample () }) end

local function roll_from_start ()
	s:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (0.3)
	s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
end

local function stop_transport ()
	s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (0.5)
end

-- Wait for the connector to reach the peer.
for _ = 1, 100 do
	local f = io.open (dir .. "/connected")
	if f then f:close () break end
	sleep (0.1)
end

-- With a song's file: played once from a beat, for its bars at 120 BPM and a second.
local attack_bars = tonumber (os.getenv ("ATTACK_BARS") or "0")
local modes = attack_bars > 0 and {} or { "beat", "bar" }
if attack_bars > 0 then
	roll_from_start ()
	sleep (1.3)
	mark ("attacks-play")
	tell_peer ("playonce beat")
	sleep (attack_bars * 2.0 + 1.5)
	mark ("attacks-host-stop")
	stop_transport ()
	mark ("attacks-stopped")
	tell_peer ("stop")
	sleep (0.3)
end

for _, mode in ipairs (modes) do
	roll_from_start ()
	sleep (1.3)
	mark (mode .. "-play")
	tell_peer ("play " .. mode)
	sleep (3.0)
	if mode == "bar" then
		mark ("bar-seek")
		tell_peer ("seek 0.5")
		sleep (4.0)
	end
	mark (mode .. "-host-stop")
	stop_transport ()
	mark (mode .. "-stopped")
	tell_peer ("stop")
	sleep (0.3)
end

-- A stack set of four cells plays; some 8 s later a changed set is sent in the middle of a
-- bar, to take over at the next bar line.
if attack_bars == 0 then
	roll_from_start ()
	sleep (1.3)
	mark ("swap-play")
	tell_peer ("playset a 2 bar")
	sleep (9.9)
	mark ("swap-arm")
	tell_peer ("swap b 2")
	sleep (6.0)
	mark ("swap-host-stop")
	stop_transport ()
	mark ("swap-stopped")
	tell_peer ("stop")
	sleep (0.3)
end

-- A 4-bar loop that ends on a note of length 0, played for its loops (50 unless told).
local loops = tonumber (os.getenv ("LONG_LOOPS") or "50")
if attack_bars == 0 and loops > 0 then
	roll_from_start ()
	sleep (1.3)
	mark ("loop-play")
	local from = s:transport_sample ()
	tell_peer ("playloop bar")
	-- The host's time, not the wall clock's: a busy machine runs the dummy engine slower.
	local until_sample = from + (loops * 16 + 6) * rate / 2
	for _ = 1, math.floor (loops * 8 * 3 + 60) * 2 do
		if s:transport_sample () >= until_sample then break end
		sleep (0.5)
	end
	mark ("loop-host-stop")
	stop_transport ()
	mark ("loop-stopped")
	tell_peer ("stop")
	sleep (0.3)
end

-- Where the host has each quarter note of a run, for the analysis.
local quarters = {}
local function note_quarters (run)
	for q = 0, 600 do
		table.insert (quarters, { run, q, Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * q):samples () })
	end
end
local run = 0

-- Two-bar sets of four rows swapped at the host's bar lines, launch mask 15 and 0 in turn,
-- in 4/4, 3/4, 6/8, 5/4 and 7/8, the host started on and off a bar line, with a tempo change
-- from 120 to 97 BPM at beat 24; at the end of the 6/8 runs a set from outside the plug-in's
-- folder, refused. Ardour reports four quarter notes a bar as the bar start in every meter.
local meter_swaps = tonumber (os.getenv ("METER_SWAPS") or "7")
local odd_meter_swaps = tonumber (os.getenv ("ODD_METER_SWAPS") or "10")
if attack_bars == 0 and (meter_swaps > 0 or odd_meter_swaps > 0) then
	local id = 100
	for _, meter in ipairs ({ { 4, 4, meter_swaps }, { 3, 4, meter_swaps }, { 6, 8, meter_swaps }, { 5, 4, odd_meter_swaps }, { 7, 8, odd_meter_swaps } }) do
		local bar = meter[1] * 4 / meter[2]
		local bars = 2 * bar / 4 -- the set's length in whole 4/4 bars, as FILE_READY has it
		local name = string.format ("m%d%d", meter[1], meter[2])
		for _, from in ipairs (meter[3] > 0 and { 0, 1.37 } or {}) do
			run = run + 1
			local tm = Temporal.TempoMap.write_copy ()
			tm:set_meter (Temporal.Meter (meter[1], meter[2]), Temporal.timepos_t (0))
			tm:set_tempo (Temporal.Tempo (120, 120, 4), Temporal.timepos_t (0))
			tm:set_tempo (Temporal.Tempo (97, 97, 4), Temporal.timepos_t.from_ticks (Temporal.ticks_per_beat * 24))
			Temporal.TempoMap.update (tm)
			note_quarters (run)
			s:request_locate (math.floor (from * rate / 2), false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
			sleep (0.3)
			s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
			sleep (0.7)
			mark (string.format ("meters-%d-play-%d-%d", run, meter[1], meter[2]))
			tell_peer (string.format ("playset %s-a %g bar", name, bars))
			for i = 1, meter[3] do
				-- A little more than three bars at 97 BPM, armed at another place in the bar each time.
				sleep (3 * bar * 60 / 97 + (i * 0.37) % 1.0)
				local mask = ((i + run) % 2 == 0) and 15 or 0
				id = id + 1
				mark (string.format ("meters-%d-swap-%d-%d", run, mask, id))
				tell_peer (string.format ("swap %s-%s %g %d %d", name, (i % 2 == 1) and "b" or "a", bars, mask, id))
			end
			sleep (3 * bar * 60 / 97)
			if name == "m68" and from > 0 then
				id = id + 1
				mark (string.format ("meters-refused-%d", id))
				tell_peer (string.format ("refuse %s-b %g %d", name, bars, id))
				sleep (1.0)
			end
			mark (string.format ("meters-%d-host-stop", run))
			stop_transport ()
			tell_peer ("stop")
			sleep (0.3)
		end
	end
end

-- Sets of four rows whose notes cross bar lines, of two bars and three in turn, swapped at
-- the host's bar lines wherever the new set stands, with every row, three rows or none
-- started afresh, in 4/4 at 120 BPM; each set plays on for a wrap or more before the next.
local length_swaps = tonumber (os.getenv ("LENGTH_SWAPS") or "20")
if attack_bars == 0 and length_swaps > 0 then
	local id = 500
	local length_bars = { a = 2, b = 3 }
	for _, mask in ipairs ({ 15, 7, 0 }) do
		run = run + 1
		local tm = Temporal.TempoMap.write_copy ()
		tm:set_meter (Temporal.Meter (4, 4), Temporal.timepos_t (0))
		tm:set_tempo (Temporal.Tempo (120, 120, 4), Temporal.timepos_t (0))
		Temporal.TempoMap.update (tm)
		note_quarters (run)
		roll_from_start ()
		sleep (0.7)
		mark (string.format ("lengths-%d-play-4-4", run))
		tell_peer ("playset len-a 2 bar")
		for i = 1, length_swaps do
			local name = (i % 2 == 1) and "b" or "a"
			sleep ((length_bars[name] + 1) * 2.0 + (i * 0.37) % 1.0)
			id = id + 1
			mark (string.format ("lengths-%d-swap-%d-%d", run, mask, id))
			tell_peer (string.format ("swap len-%s %d %d %d", name, length_bars[name], mask, id))
		end
		sleep (8.0)
		mark (string.format ("lengths-%d-host-stop", run))
		stop_transport ()
		tell_peer ("stop")
		sleep (0.3)
	end
end

local out = io.open (dir .. "/events.txt", "w")
for _, p in ipairs (phases) do out:write (string.format ("phase %s %d %d\n", p[1], p[2], p[3])) end
for _, q in ipairs (quarters) do out:write (string.format ("quarter %d %d %d\n", q[1], q[2], q[3])) end
local count = shmem:atomic_get_int (0)
local store = shmem:to_int (1):array ()
for i = 0, count - 1 do
	local b = i * 7
	out:write (string.format ("event %d %d %d %d %d %d %d\n", store[b + 1], store[b + 2], store[b + 3], store[b + 4], store[b + 5], store[b + 6], store[b + 7]))
end
out:close ()
tell_peer ("quit")
s:save_state ("", false, false, false, false, false)
print ("events: " .. count)
