import type { Transition, Variants } from "framer-motion";

// Timing tokens, in seconds.
export const DURATION = { page: 0.3, button: 0.2, buttonDelay: 0.3 } as const;

export const EASE_PREMIUM = [0.22, 1, 0.36, 1] as const;
export const EASE_OUT = [0, 0, 0.58, 1] as const;

// Every spring has mass 1.
export const spring = (stiffness: number, damping: number): Transition => ({
  type: "spring",
  stiffness,
  damping,
  mass: 1,
});

// Page transition: the old screen leaves first, then the new one enters.
export const pageTransition: Variants = {
  initial: { opacity: 0, y: 16 },
  enter: { opacity: 1, y: 0, transition: { duration: DURATION.page, ease: EASE_PREMIUM } },
  exit: { opacity: 0, y: -16, transition: { duration: 0.2, ease: EASE_PREMIUM } },
};

// Stagger container: items start 0.05 s in, 0.08 s apart.
export const staggerContainer: Variants = {
  hidden: {},
  shown: { transition: { delayChildren: 0.05, staggerChildren: 0.08 } },
};

export const riseIn: Variants = {
  hidden: { opacity: 0, y: 14 },
  shown: { opacity: 1, y: 0, transition: { duration: 0.45, ease: EASE_PREMIUM } },
};

export const scaleIn: Variants = {
  hidden: { opacity: 0, scale: 0.9 },
  shown: { opacity: 1, scale: 1, transition: { duration: 0.5, ease: EASE_PREMIUM } },
};

// Its own delay replaces the stagger slot: `delay` in a child's transition
// overrides the delay the container would give it.
export const lateRiseIn: Variants = {
  hidden: { opacity: 0, y: 10 },
  shown: { opacity: 1, y: 0, transition: { duration: 0.4, ease: EASE_PREMIUM, delay: DURATION.buttonDelay } },
};

export const popIn: Variants = {
  hidden: { opacity: 0, scale: 0.4 },
  shown: { opacity: 1, scale: 1, transition: { ...spring(220, 16), delay: 0.05 } },
};

export const slideIn: Variants = {
  hidden: { opacity: 0, x: -8 },
  shown: { opacity: 1, x: 0, transition: { duration: 0.3, ease: EASE_PREMIUM } },
};

export const buttonHover = { scale: 1.02 };
export const buttonPress = { scale: 0.98 };
export const buttonTransition: Transition = { duration: DURATION.button, ease: EASE_PREMIUM };
