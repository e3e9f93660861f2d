import { motion } from "framer-motion";
import { useId } from "react";
import { spring } from "../theme/motion";

export interface Segment {
  label: string;
  value: string;
}

export function SegmentedControl(props: {
  label: string;
  segments: readonly Segment[];
  value: string;
  onChange: (value: string) => void;
}) {
  const { label, segments, value, onChange } = props;
  // Each control has its own pill, so the shared-layout id is per instance.
  const pillId = useId();
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {segments.map((segment) => {
        const chosen = segment.value === value;
        return (
          <button
            key={segment.value}
            type="button"
            role="radio"
            aria-checked={chosen}
            className="segment"
            onClick={() => onChange(segment.value)}
          >
            {chosen && <motion.span layoutId={pillId} className="segment-pill" transition={spring(420, 32)} />}
            <span className="segment-label">{segment.label}</span>
          </button>
        );
      })}
    </div>
  );
}
