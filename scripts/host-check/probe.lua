ardour {
	["type"]    = "dsp",
	name        = "Tessaro Host Check Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Tessaro",
	description = [[Records every MIDI event with the transport sample of its block, for the host check]]
}

-- Slot 0: events stored. Each event: transport sample, offset in block, status, data1, data2,
-- rolling, block number.
local fields = 7
local block = 0
local capacity = 100000

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 }, }
end

function dsp_init (rate)
	self:shmem():allocate (1 + capacity * fields)
	self:shmem():atomic_set_int (0, 0)
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then return end

	block = block + 1
	local count = self:shmem():atomic_get_int (0)
	local store = self:shmem():to_int (1):array ()
	local blockStart = Session:transport_sample ()
	local rolling = Session:transport_rolling () and 1 or 0

	for _, e in pairs (bufs:get_midi (ib):table ()) do
		if count < capacity then
			local bytes = e:buffer ():array ()
			local base = count * fields
			store[base + 1] = blockStart
			store[base + 2] = e:time ()
			store[base + 3] = bytes[1]
			store[base + 4] = e:size () > 1 and bytes[2] or 0
			store[base + 5] = e:size () > 2 and bytes[3] or 0
			store[base + 6] = rolling
			store[base + 7] = block
			count = count + 1
		end
	end
	self:shmem():atomic_set_int (0, count)
end
